#pragma once

namespace tessaline {

// Lambdas joined into one visitor for std::visit. Without a catch-all lambda, a variant alternative that no lambda
// takes fails to compile, so a new alternative cannot be ignored by accident.
template <typename... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
template <typename... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace tessaline
