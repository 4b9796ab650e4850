#include "accounting/dayfiles/DayFileReader.h"

#include "accounting/dayfiles/DayFileFormat.h"

std::string ReadDayFileHead(CFile& file) {
    // One byte more than the head tells whether the file goes on behind it.
    std::string text(DAY_FILE_HEAD + 1, '\0');
    file.SeekToBegin();
    text.resize(file.Read(text.data(), static_cast<UINT>(text.size())));
    if (text.size() > DAY_FILE_HEAD) {
        const std::size_t lineEnd = text.rfind('\n', DAY_FILE_HEAD - 1);
        text.resize(lineEnd == std::string::npos ? 0 : lineEnd + 1);
    }
    return text;
}

bool ReadDayCounts(CFile& file, CDayCounts& counts) {
    CDayCounts read;
    if (!ParseDayText(ReadDayFileHead(file), read.received, read.sent))
        return false;
    counts = read;
    return true;
}
