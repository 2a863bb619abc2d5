/*
 * The device reports the size it was built with, at 96 dpi, 32-bit depth and a pixel ratio of 1.
 * Its one engine is made with the device and handed to every painter. That engine drops pixmaps,
 * paths, polygons, rects, lines and state changes, and appends the text of each text item to the
 * public list texts.
 */
#pragma once
// A paint device that keeps the texts drawn on it, in order, and draws nothing: what a
// painted view says, read without a font that can show every script.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QSize>
#include <QStringList>

#include <climits>

class DrawnTexts : public QPaintDevice {
public:
    // texts is declared before engine_, so it is built first and the engine's reference binds to a
    // live list.
    explicit DrawnTexts(QSize size) : size_(size), engine_(texts) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    QStringList texts;

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        // Millimetres follow from the 96 dpi reported below, as pixels × 25.4 / 96 in integer
        // arithmetic: 960 pixels give 254 mm and 100 pixels give 26 mm.
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(QStringList& texts) : QPaintEngine(AllFeatures), texts_(texts) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts_ << item.text(); }
        Type type() const override { return User; }

    private:
        QStringList& texts_;
    };
    QSize size_;
    // It is mutable because the const paintEngine() hands out a non-const pointer to it.
    mutable Engine engine_;
};
