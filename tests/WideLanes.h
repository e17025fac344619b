#pragma once

// Four-lane vectors where asked for and the machine has them (AVX with FMA), as the engine chooses.
inline bool wideAsAsked (bool wide)
{
#if defined(__x86_64__)
    return wide && __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("fma");
#else
    return wide && false;
#endif
}
