#pragma once

#include <QPointF>
#include <QString>

#include <vector>

class BackgroundModel;
class DetailSource;

// Straight edges between content and background, measured at full
// resolution. Each side to measure gets a row of short profiles across it;
// all profiles are read from the picture in one pass (Read), each gives the
// place where content gives way to background, to a fraction of a pixel, and
// FitSide fits a line through a side's places, leaving out those off it.
class EdgeProfile {
public:
    // A side's line relative to where it was guessed: the offset along the
    // outward normal is intercept + slope * s at distance s along the side
    // from its middle.
    struct Line {
        bool valid = false;
        double intercept = 0;
        double slope = 0;
        int inliers = 0;
    };

    // scale: picture pixels per pixel of the copy the guesses came from,
    // which bounds how far off a guess may be.
    EdgeProfile(const DetailSource& detail, const BackgroundModel& background, double scale);

    // A guessed side: its middle, the unit direction along it, the unit
    // normal pointing to the background, and half its length (picture pixels).
    void AddSide(QPointF middle, QPointF along, QPointF normal, double halfLength);

    bool Read(QString* error);
    Line FitSide(size_t side) const;

private:
    struct Profile {
        size_t side;
        double s; // along the side, from its middle
        QPointF base;
        double place = 0; // found offset along the normal
        bool found = false;
    };
    struct SideGuess {
        QPointF middle, along, normal;
    };

    const DetailSource& m_detail;
    const BackgroundModel& m_background;
    int m_reach;
    std::vector<SideGuess> m_sides;
    std::vector<Profile> m_profiles;
};
