#pragma once
// The product caption: the application's title and the caption of its main windows, and
// what a later start looks for to hand over.
inline constexpr const char* kProductCaption = "Vellory's Flash Player";
