#include "app/TrafficApp.h"
#include "platform/ui/AfxWinMain.h"

// The one application object, built before the counters' name tables and destroyed after them.
CTrafficApp theApp __attribute__((init_priority(1000)));

int main() {
    return AfxWinMain();
}
