// The start-up of a C++ program that does nothing, beside klystron-batch --version:
//   perf stat -r 200 build/bench/hello_start
#include <iostream>

int main() {
    std::cout << "hello\n";
    return 0;
}
