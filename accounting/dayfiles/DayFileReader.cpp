#include "accounting/dayfiles/DayFileReader.h"

#include "accounting/dayfiles/DayFileFormat.h"

std::string ReadDayFileText(CFile& file) {
    std::string text;
    char buffer[4096];
    file.SeekToBegin();
    while (UINT n = file.Read(buffer, sizeof buffer))
        text.append(buffer, n);
    return text;
}

bool ReadDayCounts(CFile& file, CDayCounts& counts) {
    CDayCounts read;
    if (!ParseDayText(ReadDayFileText(file), read.received, read.sent))
        return false;
    counts = read;
    return true;
}
