// The pictures and the icon kept in the program's resources.
#pragma once

#include <QIcon>

namespace tamrisk {

inline constexpr char kMainPicture[] = ":/tamrisk/main_picture.jpg";
inline constexpr char kAboutPicture[] = ":/tamrisk/about_picture.jpg";
inline constexpr char kProgramIcon[] = ":/tamrisk/tamrisk-flash.png";

// Registers the resources of the forms' library; safe to call again.
void InitProgramResources();
// MAINICON: 32 x 32 pixels, 16 colours.
QIcon ProgramIcon();

}  // namespace tamrisk
