// The straightforward program that the fast one is measured against: an int
// sum, a % loop, printf. Good for bounds below 225287, where the sum still fits.
#include <cstdio>

int main() {
    int num = 0;
    int sum = 0;
    std::scanf("%d", &num);
    for (int candidate = 2; candidate <= num; ++candidate) {
        int divisor = 2;
        while (candidate % divisor != 0) {
            ++divisor;
        }
        if (divisor == candidate) {
            std::printf("\xBC\xD2\xBC\xF6 : %d ", candidate);  // "소수 : %d "
            sum += candidate;
        }
    }
    std::printf("\n \xBC\xD2\xBC\xF6\xC0\xC7 \xC7\xD5 : %d \n", sum);  // "\n 소수의 합 : %d \n"
    std::getchar();
    std::getchar();
    return 0;
}
