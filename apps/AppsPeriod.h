#pragma once
// The programs' traffic over days: each day's figures held to that day's link total (the
// programs scaled down proportionally, each direction by itself, where together they would
// exceed it, never scaled up), and "other", what no program owns, as the remainder of the
// total. Programs plus other make the link total of every day exactly, in whole bytes.

#include "accounting/dayfiles/DayFileDirectory.h"
#include "apps/AppsDay.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class CAppsPeriod {
public:
    // Adds a day of `programs` whose links carried `received` and `sent` bytes.
    void AddDay(const std::vector<CAppsFigure>& programs, double received, double sent);
    // Adds a day whose file holds no figures: all of it is other.
    void AddDayWithoutFigures(double received, double sent) { Add({}, received, sent); }
    // Adds the days of `days` in `dir` with their files: a day without a readable file is all
    // other.
    void AddStoredDays(const std::string& dir, const std::vector<CStoredDay>& days);

    // Every program with any bytes, the largest first (by kind and id where equal).
    std::vector<CAppsFigure> Programs() const;
    // The `count` largest; `rest` gets the bytes of the others, other's included.
    std::vector<CAppsFigure> Largest(std::size_t count, CAppsFigure& rest) const;
    double OtherReceived() const { return m_otherReceived; }
    double OtherSent() const { return m_otherSent; }
    double Received() const { return m_received; }
    double Sent() const { return m_sent; }
    // Whether any day had figures of the service.
    bool HasFigures() const { return m_days > 0; }

private:
    void Add(const std::vector<CAppsFigure>& programs, double received, double sent);

    std::map<std::pair<std::string, std::string>, CAppsFigure> m_programs;
    double m_otherReceived = 0.0;
    double m_otherSent = 0.0;
    double m_received = 0.0;
    double m_sent = 0.0;
    int m_days = 0;
};

// The name a program is shown by: its desktop entry's, else its id; the other users' row as
// `othersName`.
std::string ShownName(const CAppsFigure& figure, const std::string& othersName);
