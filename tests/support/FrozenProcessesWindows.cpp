// The tests' PostgreSQL cluster runs on Linux only, so a test that stops its processes never
// reaches here on Windows: say so plainly if one ever does.
#include <gtest/gtest.h>

#include "support/PostgresDatabase.h"

pid_t PostgresDatabase::Postmaster()
{
    ADD_FAILURE() << "a PostgreSQL server process is found on Linux only";
    return -1;
}

FrozenProcesses::FrozenProcesses(std::vector<pid_t> pids, std::chrono::seconds)
    : Pids_(std::move(pids))
{
    ADD_FAILURE() << "processes are stopped on Linux only";
}

FrozenProcesses::~FrozenProcesses() = default;
