/*
 * Marks symbols for export when TESSALY_APP_BUILD is defined, for import otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(TESSALY_APP_BUILD)
#define TESSALY_APP_EXPORT Q_DECL_EXPORT
#else
#define TESSALY_APP_EXPORT Q_DECL_IMPORT
#endif
