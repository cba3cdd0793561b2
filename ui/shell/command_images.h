// The pictures of the commands, as toolbar buttons and the customisation lists show them
// (16 x 16). Not every command has one; only those with a picture can be put on a toolbar
// from the customisation dialog.
#pragma once

#include <QIcon>

#include <span>

// The commands with a picture, in the order the menus list them.
std::span<const int> imaged_commands();
bool has_command_image(int id);
// The command's picture; the null icon when it has none.
QIcon command_icon(int id);
