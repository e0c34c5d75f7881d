#pragma once

namespace murmelo {

class MurmeloMain {
public:
    static int main(int argc, char **argv);
};

} // namespace murmelo
