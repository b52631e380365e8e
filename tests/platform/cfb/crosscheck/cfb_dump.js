// Lists a compound file with the npm package cfb in cfbdump's format.
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const CFB = require(process.env.DV_NPM_CFB ||
                    path.join(__dirname, '../../../tools/node/node_modules/cfb'));

function escape(name) {
  const bytes = Buffer.from(name, 'utf8');
  const parts = [];
  for (const b of bytes) {
    parts.push(b < 0x20 || b === 0x7f ? Buffer.from('\\x' + b.toString(16).toUpperCase().padStart(2, '0'))
                                      : Buffer.from([b]));
  }
  return Buffer.concat(parts);
}

const file = CFB.read(fs.readFileSync(process.argv[2]), {type: 'buffer'});
const prefix = file.FullPaths[0];
const lines = [];
file.FullPaths.forEach((full, i) => {
  const entry = file.FileIndex[i];
  if (entry.type !== 1 && entry.type !== 2) return;
  let rel = full.slice(prefix.length);
  if (rel.endsWith('/')) rel = rel.slice(0, -1);
  const name = Buffer.concat(rel.split('/').map((p, k) => k ? Buffer.concat([Buffer.from('/'), escape(p)]) : escape(p)));
  if (entry.type === 1) {
    lines.push([name, '\tstorage\t-\t-\n']);
  } else {
    const data = entry.content ? Buffer.from(entry.content) : Buffer.alloc(0);
    if (data.length !== entry.size) throw new Error('size mismatch: ' + rel);
    const digest = crypto.createHash('sha256').update(data).digest('hex');
    lines.push([name, '\tstream\t' + data.length + '\t' + digest + '\n']);
  }
});
lines.sort((a, b) => Buffer.compare(a[0], b[0]));
process.stdout.write(Buffer.concat(lines.map(l => Buffer.concat([l[0], Buffer.from(l[1])]))));
