//! Line statistics.
use std::collections::HashMap;
use std::fmt;
use std::io::{self, BufRead};

#[derive(Debug, Default, Clone)]
pub struct Stats {
    lines: usize,
    longest: usize,
    words: HashMap<String, u32>,
}

impl Stats {
    pub fn add(&mut self, line: &str) {
        self.lines += 1;
        self.longest = self.longest.max(line.chars().count());
        for word in line.split_whitespace() {
            *self.words.entry(word.to_lowercase()).or_insert(0) += 1;
        }
    }

    pub fn top(&self, n: usize) -> Vec<(&str, u32)> {
        let mut all: Vec<_> = self.words.iter().map(|(w, c)| (w.as_str(), *c)).collect();
        all.sort_by(|a, b| b.1.cmp(&a.1).then(a.0.cmp(b.0)));
        all.truncate(n);
        all
    }
}

impl fmt::Display for Stats {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "{} lines, longest {}", self.lines, self.longest)
    }
}

fn main() -> io::Result<()> {
    let mut stats = Stats::default();
    for line in io::stdin().lock().lines() {
        stats.add(&line?);
    }
    println!("{stats}");
    for (word, count) in stats.top(10) {
        println!("{count:>6} {word}");
    }
    let raw = r#"a "raw" string"#;
    let _ = (raw, 1_000u64, 2.5f32, b'x', 'y');
    Ok(())
}
