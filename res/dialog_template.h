/* The dialog template's geometry in dialog units, as x, y, width, height, in tab order. One source for the
   resource script, the Qt layout and the resource test: plain preprocessor definitions, which the resource
   compiler reads as well as C++ does. */
#pragma once

#define DIALOG_WIDTH 246
#define DIALOG_HEIGHT 140
#define DIALOG_RECT_PROGRESS 7, 7, 232, 14
#define DIALOG_RECT_UPDATE_BUTTON 7, 114, 232, 19
#define DIALOG_RECT_UPGRADED_LABEL 81, 90, 85, 12
#define DIALOG_RECT_INFO 7, 34, 232, 46
#define DIALOG_RECT_PRODUCT_NOTE 7, 105, 232, 8
