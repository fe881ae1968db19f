// The command tail that the page forms from a file's name, against the hosted build's rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { commandTail } from '../../web/tail.js';

const bytes = (text) => [...Buffer.from(text, 'latin1')];
const tailOf = (text) => [text.length, ...bytes(text), 0x0d];

test('the command tail: a blank, the name, a carriage return, at most 126 characters', () => {
  const cases = [
    ['a plain name', 'jungle.lbm', tailOf(' jungle.lbm')],
    ['a name of 125 characters fills the tail', 'x'.repeat(125), tailOf(' ' + 'x'.repeat(125))],
    ['a longer name is cut at 126', 'y'.repeat(200), tailOf(' ' + 'y'.repeat(125))],
    ['UTF-8 bytes, as Linux names them', 'grün.lbm', [10, ...bytes(' gr\xc3\xbcn.lbm'), 0x0d]],
    ['a carriage return makes a tail of blanks', 'a\rb.lbm', tailOf(' '.repeat(126))],
  ];
  for (const [what, name, expected] of cases) assert.deepEqual([...commandTail(name)], expected, what);
});
