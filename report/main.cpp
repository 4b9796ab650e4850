/*
 * Passes argv as strings to RunReport, along with the standard streams; its result becomes the
 * exit status.
 */
#include "report/Report.h"

#include <iostream>

int main(int argc, char** argv) {
    return RunReport(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}
