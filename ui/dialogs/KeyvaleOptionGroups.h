#pragma once

class QWidget;

// Tab enters each group of options (exclusive radio buttons) under root at the chosen one, now
// and whenever the choice changes: Qt enters a group at the button that last had the focus,
// which before any is the first, so a screen reader would name an option that is not chosen and
// Space would choose it. The arrows still move among the options.
void KeyvaleTabToChosenOptions(QWidget& root);
