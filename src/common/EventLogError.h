#pragma once
// A failure of the audit-log sink that must reach the writer of the row: the
// row was to be stored inside a database transaction, and the failure may have
// undone the writer's own work with it. The sink throws it; WriteEventLog lets
// it pass, while it swallows every other failure of the sink.

#include <stdexcept>

class TEventLogWriteFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
