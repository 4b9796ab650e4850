#pragma once
// Lets the counter tests drive the query's steps without its thread and look at its lists.

#include "counters/PerfQuery.h"

#include <vector>

// Static accessors into CPerfQuery's private steps and fields, which requires the query to grant
// this struct access. Active and Pending copy the query's arrays into std::vector so that tests
// can compare them with ==.
struct CPerfQueryPeer {
    static void Open(CPerfQuery& query) { query.OpenQuery(); }
    static void Collect(CPerfQuery& query) { query.Collect(); }
    static const CString& Machine(const CPerfQuery& query) { return query.m_machineName; }
    static bool Remote(const CPerfQuery& query) { return query.m_remote; }
    static std::vector<CPerfCounter*> Active(const CPerfQuery& query) { return List(query.m_active); }
    static std::vector<CPerfCounter*> Pending(const CPerfQuery& query) { return List(query.m_pending); }

private:
    // The copy keeps the array's order, and an empty array gives an empty vector.
    static std::vector<CPerfCounter*> List(const CArray<CPerfCounter*>& list) {
        std::vector<CPerfCounter*> result;
        for (int i = 0; i < list.GetSize(); ++i)
            result.push_back(list[i]);
        return result;
    }
};
