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

    // Pixels a window needs across for its whole title in its title bar:
    // the title in bold, as window managers draw it, beside the bar's icon
    // and buttons. A narrower window gets its title cut ("Layer … erties").
    static int TitleWidth(const QWidget* window);
    // Widens a dialog narrower than its title needs: one laid out by a
    // layout (a message box too) gets that minimum width, one of fixed
    // size that width, its controls moving over by half of what it grows
    // so they stay in its middle.
    static void MakeTitleRoom(QWidget* dialog);
};
