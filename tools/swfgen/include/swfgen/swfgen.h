#pragma once
// Everything of the test movie writer.
#include "swfgen/abc.h"
#include "swfgen/actions.h"
#include "swfgen/bit_writer.h"
#include "swfgen/effects.h"
#include "swfgen/movie.h"
#include "swfgen/shape.h"
