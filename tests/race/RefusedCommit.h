#pragma once
// A commit hook of SQLite that turns every commit into a rollback, as a
// database does whose commit fails.

inline int RefuseCommit(void *) { return 1; }
