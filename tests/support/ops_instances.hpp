// Each operation once per build. The tests of the operations layer and the
// fuzz families call the same operations on the same pixel types, and each
// translation unit would compile its own copy of every one of them (and of
// everything they call): in the sanitizer builds that doubled the compile
// time of these programs. The headers ops_instances_<family>.hpp declare
// the specialisations that the tests and the fuzz families call as explicit
// instantiations (extern template), so that their bodies are not compiled
// where they are called; the library zorvane_ops_instances defines them,
// each once (ops_instances_<family>[_<part>].cpp, split by input type where
// a family is large, so that the parts compile in parallel).
//
// Those that only the fuzz families call are declared and defined where
// ZORVANE_OPS_FUZZ_INSTANCES is defined: in the builds of the fuzz target or
// of the corpus replay, so that the builds of the unit tests alone do not
// compile them. They are in the same parts as the others of their input
// type, whose helpers they share.
//
// A test that calls a specialisation not in a list still compiles: it
// instantiates that one itself, as before (nm -C on its object lists the
// zorvane:: functions it defines: add those that other objects define too).
// A change of an operation's signature must change its entries, which then
// no longer match a template. Each list is written as X(declaration)
// entries; the header of a family applies ZORVANE_EXTERN_INSTANCE to its
// lists, and the parts apply ZORVANE_DEFINE_INSTANCE to theirs.
#pragma once

#define ZORVANE_EXTERN_INSTANCE(...) extern template __VA_ARGS__;
#define ZORVANE_DEFINE_INSTANCE(...) template __VA_ARGS__;
