// The forms of a kernel that this processor runs, for the comparisons of every form with the
// straightforward code (the fast-path tests and the kernels' fuzz target): the one the kernel
// picks, and every tier's form that the processor has, each by its tier's name.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "tiers.h"

template <typename Function>
struct Form {
    std::string name;
    Function *function;
};

template <typename Function>
std::vector<Form<Function>> FormsToRun(Function *chosen, std::span<const TierForm<Function>> tiers) {
    std::vector<Form<Function>> forms = {{"chosen", chosen}};
    for (const TierForm<Function> &form : tiers)
        if (ProcessorHas(form.tier)) forms.push_back({TierName(form.tier), form.function});
    return forms;
}
