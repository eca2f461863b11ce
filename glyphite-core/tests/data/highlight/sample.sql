-- Recent files per user
CREATE TABLE IF NOT EXISTS files (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES users(id),
    path TEXT NOT NULL,
    opened_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

INSERT INTO files (user_id, path) VALUES (1, '/home/a/notes.md'), (2, 'it''s.md');

SELECT u.name, COUNT(*) AS n, MAX(f.opened_at) AS last_opened
FROM users u
LEFT JOIN files f ON f.user_id = u.id
WHERE f.path LIKE '%.md' AND u.active = TRUE
GROUP BY u.name
HAVING COUNT(*) > 2
ORDER BY n DESC
LIMIT 10;
/* done */
