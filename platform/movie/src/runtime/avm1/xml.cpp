#include "loading_classes.h"
namespace movie::avm1 {
void installXml(Vm&) {}
}
