// flash.geom and Color.
#include "lib.h"

namespace movie::avm1 {

void installGeometryLib(Vm&) {}

}  // namespace movie::avm1
