#include <cstdio>

int main() {
    std::puts("klystron-batch: the calculation is being built");
    return 0;
}
