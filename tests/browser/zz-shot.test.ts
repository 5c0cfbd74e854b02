import { afterAll, beforeAll, it } from 'vitest';
import { openEditor, startHarness, type Harness } from '../harness/page';
let h: Harness;
beforeAll(async () => { h = await startHarness(); }, 300_000);
afterAll(async () => { await h?.close(); });
const doc = `---
title: Notes on things
tags: [a, b]
---

# Rendering sample

Some \`inline --> code\` and a formula $e^{i\\pi} + 1 = 0$ inline, prices $5 and $10 stay.

$$
\\int_0^1 x^2\\,dx = \\frac{1}{3}
$$

\`\`\`ts title="x.ts"
// a comment
export function add(a: number, b: number): number {
  return a + b !== 3 ? "yes" : 42; // -->
}
\`\`\`

| left | centre | right |
| :--- | :----: | ----: |
| a | b | c |
| longer text | mid | 12.5 |

A claim with a note[^1] and another[^long].

Broken formula $\\frac{1}{$ here.

[^1]: The first note.
[^long]: A longer note with *emphasis*.
`;
it('shots', async () => {
  for (const theme of ['dark', 'light'] as const) {
    const e = await openEditor(h, [{ id: 'd1', text: doc }], { theme });
    await e.page.setViewportSize({ width: 1200, height: 1300 });
    await e.page.waitForTimeout(2500);
    await e.page.screenshot({ path: `/tmp/shots/render-${theme}.png` });
    if (theme === 'light') {
      await e.page.click('span.vlx-math >> nth=0');
      await e.page.waitForTimeout(300);
      await e.page.screenshot({ path: `/tmp/shots/pop-${theme}.png` });
      await e.page.keyboard.press('End');
      await e.page.keyboard.type(' + \\alpha');
      await e.page.keyboard.press('Enter');
      await e.page.waitForTimeout(800);
      const t = await e.text();
      console.log('edited', JSON.stringify(t.slice(0, 200)));
      await e.page.click('.vlx-fnref a >> nth=1');
      await e.page.waitForTimeout(800);
      await e.page.screenshot({ path: `/tmp/shots/fn-${theme}.png` });
    }
    console.log('dirty', await e.dirty(), (await e.text()) === doc, e.scriptErrors());
    await e.close();
  }
}, 120_000);
