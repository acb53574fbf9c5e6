#pragma once

#include "app/catalog/catalog_types.h"

#include <QWidget>

class QGridLayout;
class QLabel;

namespace kovira {

class ScreenContext;

// Categories as a grid of cards with their product counts; add, edit and remove (a category
// with active products cannot be removed).
class CategoriesScreen : public QWidget
{
    Q_OBJECT
public:
    explicit CategoriesScreen(ScreenContext& context, QWidget* parent = nullptr);
    void reload();

private:
    void openEditor(const std::optional<Category>& category);
    void openRemoval(const Category& category);

    ScreenContext& m_context;
    QLabel* m_loading;
    QWidget* m_emptyState;
    QWidget* m_gridBox;
    QGridLayout* m_grid;
};

} // namespace kovira
