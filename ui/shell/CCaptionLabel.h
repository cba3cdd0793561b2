// The caption strip above each view, painted with the theme's caption gradient.
#pragma once

#include <QWidget>

class CCaptionLabel : public QWidget {
public:
    explicit CCaptionLabel(QWidget* parent = nullptr);

    // Keeps at most 127 characters and repaints.
    void set_text(const QString& text);
    const QString& text() const { return text_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};
