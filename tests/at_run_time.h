// Table generators are constexpr functions, and a call the compiler can evaluate, even outside a
// constant expression, may leave only its result in the program. A test of a generator runs it
// through this, called by pointer, so that it runs when the test does.
#pragma once

namespace testing_support {

template <typename Function, typename... Arguments>
auto AtRunTime(Function *function, Arguments... arguments) {
    return function(arguments...);
}

}  // namespace testing_support
