#pragma once

class QWidget;

// Room for texts in dialogs laid out at fixed places. The places suit the
// Chinese texts they were drawn for; a translation's longer words need more.
class TextRoom {
public:
    // Pixels w needs across to show its whole text (labels, push buttons,
    // check boxes, radio buttons, the longest item of a list that is not
    // edited; the longest word of a label that wraps); 0 for anything else.
    static int Width(const QWidget* w);

    // Gives every text among the direct children of a fixed-size dialog the
    // width it needs. A control that is too narrow grows by what it lacks,
    // and a strip that wide opens at its old right edge: controls wholly to
    // the right move over, controls across the edge (but push buttons)
    // widen with it, and the dialog widens. Nothing moves when every text
    // fits.
    static void Make(QWidget* dialog);
};
