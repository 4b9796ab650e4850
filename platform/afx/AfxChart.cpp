/*
 * Memberwise equality of bars and charts: every field, each bar, text line and entry in order,
 * must match, and the doubles compare exactly.
 */
#include "platform/afx/AfxChart.h"

bool operator==(const CChartBar& a, const CChartBar& b) {
    return a.lower == b.lower && a.upper == b.upper && a.label == b.label && a.current == b.current;
}

bool operator==(const CChart& a, const CChart& b) {
    return a.bars == b.bars && a.top == b.top && a.line == b.line && a.lineLabel == b.lineLabel &&
           a.lowerName == b.lowerName && a.upperName == b.upperName && a.lines == b.lines &&
           a.listTitle == b.listTitle && a.list == b.list && a.tableTitle == b.tableTitle &&
           a.table == b.table;
}
