// SPDX-License-Identifier: MIT
// Root opens every file and writes into every folder whatever their modes; a
// test that checks a permission takes an ordinary user's file access for the
// calling thread while this object lives (nobody, uid 65534). As a user the
// tests already run with that access and nothing changes.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

namespace karumia::testing {

class AsOrdinaryUser {
public:
    AsOrdinaryUser()
        : m_wasRoot(::geteuid() == 0)
    {
        if (m_wasRoot)
            ::setfsuid(65534);
    }
    ~AsOrdinaryUser()
    {
        if (m_wasRoot)
            ::setfsuid(0);
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    bool m_wasRoot;
};

} // namespace karumia::testing
