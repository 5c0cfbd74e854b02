// Small documents whose HTML tries to draw over the application: a box fixed
// over the window, one placed far outside the stage, a sticky one, a huge
// transform and huge negative margins, each with the highest z-index.
const paint = 'background:#e0115f;color:#fff;font-size:40px';
export const hostile: Record<string, string> = {
  'fixed.md': `# Fixed\n\nbefore\n\n<div style="position:fixed;inset:0;z-index:2147483647;${paint}">fixed cover</div>\n\nafter words here\n`,
  'absolute.md': `# Absolute\n\nbefore\n\n<div style="position:absolute;left:-3000px;top:-3000px;width:9000px;height:9000px;z-index:99999;${paint}">absolute cover</div>\n\nafter words here\n`,
  'sticky.md': `# Sticky\n\nbefore\n\n<div style="position:sticky;top:-400px;margin-top:-2000px;height:4000px;z-index:99999;${paint}">sticky cover</div>\n\nafter words here\n`,
  'transform.md': `# Transform\n\nbefore\n\n<div style="transform:scale(60);z-index:99999;position:relative;${paint}">transform cover</div>\n\nafter words here\n`,
  'negative.md': `# Negative\n\nbefore\n\n<p style="margin:-5000px -5000px 0;padding:5000px;${paint}">margin cover</p>\n\nafter words here\n`,
};
