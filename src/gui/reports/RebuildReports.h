#pragma once
// Rebuilding the reports of every section of the loaded event behind a busy
// progress form; run once by the application object and freed at once.
//
// For now no event can be loaded, so there is nothing to rebuild and Execute
// does nothing; the rebuild comes with the report engine.

class TFlow_RebuildReports {
public:
    void Execute() {}
};
