#include "window/SeeThroughRule.h"

#include "window/InterfaceScale.h"

SeeThroughRule& SeeThroughRule::shared() {
    static SeeThroughRule rule;
    return rule;
}

void SeeThroughRule::setCompositing(bool runs) {
    if (runs == compositingRuns) return;
    compositingRuns = runs;
    emit changed();
}

bool SeeThroughRule::seeThrough(double screenRatio, Surface surface) const {
    return seeThrough(screenRatio, surface, compositingRuns);
}

bool SeeThroughRule::seeThrough(double screenRatio, Surface surface, bool compositing) {
    return surface != Surface::Opaque && compositing && InterfaceScale::seeThroughAt(screenRatio);
}
