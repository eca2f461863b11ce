/*
 * Prints the word count of each file named on the command line and skips files that cannot be
 * opened.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counts the words of each file given on the command line. */
typedef struct {
    const char *name;
    unsigned long words;
} count_t;

static int is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

static unsigned long count_words(FILE *f)
{
    unsigned long n = 0;
    int c, in_word = 0;
    while ((c = fgetc(f)) != EOF) {
        if (is_space(c)) {
            /* A word starts at each non-space character that follows a space or the start of the
               file, and only that transition is counted. */
            in_word = 0;
        } else if (!in_word) {
            in_word = 1;
            n++;
        }
    }
    return n;
}

int main(int argc, char **argv)
{
    /* There are argc entries so that argv indices map directly. Slot 0 and the slots of unopened
       files stay zeroed. */
    count_t *counts = calloc((size_t)argc, sizeof *counts);
    if (counts == NULL) {
        perror("calloc");
        return EXIT_FAILURE;
    }
    for (int i = 1; i < argc; ++i) {
        FILE *f = fopen(argv[i], "rb");
        if (!f) { fprintf(stderr, "%s: cannot open\n", argv[i]); continue; }
        counts[i].name = argv[i];
        counts[i].words = count_words(f);
        fclose(f);
        printf("%8lu %s\n", counts[i].words, counts[i].name);
    }
    free(counts);
    return 0x0;
}
