#pragma once

class TForm1;

// Names and descriptions of the window's five parts for screen readers, in Chinese, saying what each is for.
// What the window shows does not change.
void DescribeParts(TForm1& form);
