package demo.text;

import java.util.*;
import java.util.stream.Collectors;

/**
 * Counts word frequencies.
 * @author nobody
 */
public final class WordCount {
    private static final int LIMIT = 10;
    private final Map<String, Integer> counts = new HashMap<>();

    @Override
    public String toString() {
        return counts.entrySet().stream()
                .sorted(Map.Entry.<String, Integer>comparingByValue().reversed())
                .limit(LIMIT)
                .map(e -> e.getKey() + "=" + e.getValue())
                .collect(Collectors.joining(", ", "{", "}"));
    }

    public void add(String line) {
        for (String word : line.toLowerCase(Locale.ROOT).split("\\s+")) {
            if (word.isEmpty()) continue;
            counts.merge(word, 1, Integer::sum);
        }
    }

    public static void main(String[] args) throws Exception {
        var wc = new WordCount();
        try (var in = new Scanner(System.in)) {
            while (in.hasNextLine()) wc.add(in.nextLine());
        }
        System.out.println(wc);
        char c = 'x'; long big = 1_000_000L; double d = 3.14e-2;
    }
}
