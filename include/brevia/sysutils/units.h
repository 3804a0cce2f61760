#pragma once
// Measures every layer shares. Report lengths are tenths of a millimetre.

// Tenths of a millimetre in an inch. A long double, as the engine's lengths
// are; where a sum is kept in double, cast it, so nothing is rounded twice.
constexpr long double kTenthsMmPerInch = 254.0L;
