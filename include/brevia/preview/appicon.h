#pragma once
// The application's icon, for the windows of the preview, the designer and
// the programs; drawn from engine/preview/brevia.svg at the usual sizes.
#include <QIcon>

QIcon BreviaIcon();
