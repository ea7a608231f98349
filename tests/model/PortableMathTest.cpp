// The model's own modified Bessel functions against 40-digit values
// (mpmath 1.2.1, besseli/besselk) and the Wronskian, over the range the tube
// mapping uses and up to where I overflows and K underflows.

#include <gtest/gtest.h>

#include <cmath>

#include "model/PortableMath.h"

namespace {

struct CBesselCase {
    double x;
    double i0, i1, k0, k1;
};

// The series / continued fraction / Hankel boundaries (2, 30) are crossed.
constexpr CBesselCase kBesselCases[] = {
    {1e-300, 1.0, 5.0e-301, 6.908914594138721177e+2, 1.0e+300},
    {1e-8, 1.000000000000000025, 5.000000000000000062e-9, 1.853661225961077841e+1, 9.999999999999990482e+7},
    {0.1, 1.002501562934095601, 5.006252604709269211e-2, 2.427069024702016613, 9.853844780870606135},
    {0.5, 1.063483370741323519, 2.578943053908963164e-1, 9.244190712276658618e-1, 1.656441120003300894},
    {1, 1.266065877752008336, 5.651591039924850272e-1, 4.210244382407083333e-1, 6.019072301972345747e-1},
    {1.85, 2.057011586539788442, 1.381359708315589852, 1.37101810379707765e-1, 1.707105716091676499e-1},
    {2, 2.279585302336067267, 1.590636854637329063, 1.138938727495334357e-1, 1.398658818165224273e-1},
    {2.5, 3.289839144050123036, 2.516716245288698442, 6.234755320036618603e-2, 7.389081634774706365e-2},
    {3.7, 8.738617524169395585, 7.435745796535335731, 1.563065992162666161e-2, 1.762803510222326669e-2},
    {10, 2.815716628466254471e+3, 2.670988303701254654e+3, 1.778006231616765181e-5, 1.86487734538255846e-5},
    {29.5, 4.781441638880398042e+11, 4.699688854162773009e+11, 3.545288867986940795e-14, 3.604885682786712706e-14},
    {30.5, 1.278062138712566475e+12, 1.256932623308471534e+12, 1.282852294305817639e-14, 1.303715660233475375e-14},
    {100, 1.073751707131073824e+42, 1.068369390338162481e+42, 4.656628229175902019e-45, 4.679853735636909287e-45},
    {700, 1.529593347671873736e+302, 1.528500390233900688e+302, 4.669776431685376881e-306, 4.673110796707966109e-306},
};

// About 20 units in the last place: the measured worst is 1.9e-15 (K near
// x = 1.85, where the series' terms begin to cancel).
constexpr double kRelative = 4e-15;

TEST(PortableBessel, MatchesFortyDigitValues) {
    for (const CBesselCase& c : kBesselCases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(portable::BesselI0(c.x), c.i0, kRelative * c.i0);
        EXPECT_NEAR(portable::BesselI1(c.x), c.i1, kRelative * c.i1);
        EXPECT_NEAR(portable::BesselK0(c.x), c.k0, kRelative * c.k0);
        EXPECT_NEAR(portable::BesselK1(c.x), c.k1, kRelative * c.k1);
    }
}

// x·(I0·K1 + I1·K0) = 1 (Abramowitz & Stegun 9.6.15) ties each K to its I at
// every point, between the table's.
TEST(PortableBessel, WronskianHoldsFromSmallToLargeArguments) {
    for (double x = 1e-3; x < 700.0; x *= 1.013) {
        const double w = x * (portable::BesselI0(x) * portable::BesselK1(x) +
                              portable::BesselI1(x) * portable::BesselK0(x));
        ASSERT_NEAR(w, 1.0, kRelative) << "x = " << x;
    }
}

TEST(PortableBessel, EndsOfTheRange) {
    EXPECT_EQ(portable::BesselI0(0.0), 1.0);
    EXPECT_EQ(portable::BesselI1(0.0), 0.0);
    EXPECT_EQ(portable::BesselK0(0.0), HUGE_VAL);
    EXPECT_EQ(portable::BesselK1(0.0), HUGE_VAL);
    // I0 stays finite to its overflow near 713.99, then is +∞; K underflows.
    EXPECT_TRUE(std::isfinite(portable::BesselI0(713.5)));
    EXPECT_EQ(portable::BesselI0(714.5), HUGE_VAL);
    EXPECT_EQ(portable::BesselK0(760.0), 0.0);
    EXPECT_EQ(portable::BesselK1(760.0), 0.0);
    EXPECT_TRUE(std::isnan(portable::BesselI0(NAN)));
    EXPECT_TRUE(std::isnan(portable::BesselK0(-1.0)));
}

}  // namespace
