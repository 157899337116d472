#pragma once

namespace vantel {

// Who reads the keys typed into a terminal: the child its host started (a shell at its prompt;
// also when none runs), a program of its that reads whole lines or none (a build, sleep, cat),
// or one that reads its keys one by one (an editor, a pager, a REPL, a nested shell, a picker a
// shell's key binding runs).
enum class KeysReader { child, lineProgram, keyProgram };

}  // namespace vantel
