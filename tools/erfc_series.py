#!/usr/bin/env python3
# Prints the Chebyshev coefficients of the instrument mapping's erfc (core/instrument_lanes.h):
# g(u) = e^(a²)·erfc(a)/t with t = 2/(2 + a) = (u + 1)/2, interpolated at N Chebyshev
# nodes in 120-digit decimal arithmetic (standard library only). Usage: erfc_series.py [N]
import sys
from decimal import Decimal as D, getcontext

getcontext().prec = 120
TINY = D(10) ** -115


def pi():
    # The series of the decimal module's documentation.
    lasts, t, s, n, na, d, da = 0, D(3), D(3), 1, 0, 0, 24
    while s != lasts:
        lasts = s
        n, na = n + na, na + 8
        d, da = d + da, da + 32
        t = (t * n) / d
        s += t
    return s


PI = pi()
ROOT_PI = PI.sqrt()


def cos(x):
    s = term = D(1)
    n = 0
    while abs(term) > TINY:
        n += 2
        term = -term * x * x / (n * (n - 1))
        s += term
    return s


def erfcx(a):
    """e^(a²)·erfc(a) for a ≥ 0."""
    if a < 6:
        # erf(a) = 2/√π·e^(−a²)·Σ 2ⁿ·a^(2n+1)/(2n+1)!!, every term positive.
        term = s = a
        n = 0
        while term > s * TINY:
            n += 1
            term = term * 2 * a * a / (2 * n + 1)
            s += term
        return (1 - 2 / ROOT_PI * (-(a * a)).exp() * s) * (a * a).exp()
    f = D(0)  # the continued fraction, from its far end
    for k in range(400, 0, -1):
        f = (D(k) / 2) / (a + f)
    return 1 / (ROOT_PI * (a + f))


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 48
    values = []
    for k in range(n):
        t = (cos(PI * (k + D("0.5")) / n) + 1) / 2
        values.append(erfcx(2 / t - 2) / t)
    for j in range(28):
        c = sum(values[k] * cos(PI * j * (k + D("0.5")) / n) for k in range(n))
        print(repr(float(c * (1 if j == 0 else 2) / n)))


if __name__ == "__main__":
    main()
