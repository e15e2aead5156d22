#include "loading_classes.h"
namespace movie::avm1 {
void installSharedObject(Vm&) {}
}
