/*
 * What a person gives the page, turned into the disks of drive A: floppy
 * images and files as they are, and the images and files inside a zip, a
 * gzip or a tar, taken out with fflate.  The trust rule is the Linux
 * program's: no byte of a container is used before its checks hold.  fflate
 * inflates but checks nothing, so the checks are made here: each zip entry's
 * CRC-32 and size against the central directory, a gzip file's CRC-32 and
 * length (its trailer), and each tar header's checksum.  fflate reads no tar,
 * which has nothing to decode: its headers are read here.
 *
 * Every other kind (7z, xz, bzip2, ImageDisk, TeleDisk, CopyQM, and whatever
 * is no disk at all) goes into the drive as it is, and the program names
 * what it is on its line on standard error, as on Linux.
 *
 * Works in the page (the global JoinpakDisks, with fflate's global) and in
 * node (module.exports), where the stream runner uses it.
 */
(function (root, make) {
  if (typeof module === 'object' && module.exports) module.exports = make(require('./fflate.js'));
  else root.JoinpakDisks = make(root.fflate);
})(this, function (fflate) {
  'use strict';

  var CRC_TABLE = (function () {
    var table = new Int32Array(256);
    for (var n = 0; n < 256; ++n) {
      var c = n;
      for (var k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c;
    }
    return table;
  })();

  function crc32(bytes) {
    var c = -1;
    for (var i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 255] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  }

  function word(b, at) {
    return b[at] | (b[at + 1] << 8);
  }
  function long(b, at) {
    return (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;
  }
  function has(b, at, text) {
    if (b.length < at + text.length) return false;
    for (var i = 0; i < text.length; ++i) if (b[at + i] !== text.charCodeAt(i)) return false;
    return true;
  }

  /* The containers this page opens, told by their content as the program does. */
  function containerOf(b) {
    if (has(b, 0, 'PK\x03\x04') || has(b, 0, 'PK\x05\x06')) return 'zip';
    if (has(b, 0, '\x1f\x8b')) return 'gzip';
    if (has(b, 257, 'ustar')) return 'tar';
    return null;
  }

  /* A file the program reads as a disk of its own: a FAT boot sector's
   * signature, or a size no piece has and every floppy has.  Anything else
   * (a piece, a text) goes on a disk of files. */
  function looksLikeImage(b) {
    var fatBoot = b.length >= 512 && b[510] === 0x55 && b[511] === 0xaa && word(b, 11) === 512;
    return fatBoot || containerOf(b) === null && isForeignDisk(b);
  }
  /* The kinds the program names and refuses: they go into the drive as disks. */
  function isForeignDisk(b) {
    return has(b, 0, '7z\xbc\xaf\x27\x1c') || has(b, 0, '\xfd7zXZ\x00') || has(b, 0, 'BZh') ||
      has(b, 0, 'IMD ') || has(b, 0, 'TD\x00') || has(b, 0, 'td\x00') || has(b, 0, 'CQ\x14');
  }

  function Refusal(message) {
    this.message = message;
  }

  /* The zip's central directory: each entry's name, CRC-32 and size, in its order. */
  function zipDirectory(b, what) {
    var end = -1;
    for (var at = b.length - 22; at >= 0 && at >= b.length - 65557; --at)
      if (long(b, at) === 0x06054b50) {
        end = at;
        break;
      }
    if (end < 0) throw new Refusal(what + ': the zip archive has no end (cut short?)');
    var count = word(b, end + 10), at2 = long(b, end + 16), entries = [];
    for (var i = 0; i < count; ++i) {
      if (at2 + 46 > b.length || long(b, at2) !== 0x02014b50)
        throw new Refusal(what + ': the zip archive\'s directory is damaged');
      var nameLength = word(b, at2 + 28);
      var name = fflate.strFromU8(b.subarray(at2 + 46, at2 + 46 + nameLength), !(word(b, at2 + 8) & 0x800));
      entries.push({name: name, crc: long(b, at2 + 16), size: long(b, at2 + 24)});
      at2 += 46 + nameLength + word(b, at2 + 30) + word(b, at2 + 32);
    }
    return entries;
  }

  function unzip(b, what) {
    var entries = zipDirectory(b, what), files;
    try {
      files = fflate.unzipSync(b);
    } catch (e) {
      throw new Refusal(what + ': the zip archive is damaged (' + e.message + ')');
    }
    var seen = {}, out = [];
    entries.forEach(function (entry) {
      if (/\/$/.test(entry.name)) return; /* a directory */
      if (seen[entry.name]) throw new Refusal(what + ': the zip archive holds ' + entry.name + ' twice');
      seen[entry.name] = true;
      var data = files[entry.name];
      if (!data || data.length !== entry.size || crc32(data) !== entry.crc)
        throw new Refusal(what + ': ' + entry.name + ' in the zip archive is damaged (its CRC-32 does not match)');
      out.push({name: entry.name, bytes: data});
    });
    return out;
  }

  function gunzip(b, name, what) {
    if (b.length < 18) throw new Refusal(what + ': the gzip file is cut short');
    var data;
    try {
      data = fflate.gunzipSync(b);
    } catch (e) {
      throw new Refusal(what + ': the gzip file is damaged (' + e.message + ')');
    }
    if (crc32(data) !== long(b, b.length - 8) || data.length % 0x100000000 !== long(b, b.length - 4))
      throw new Refusal(what + ': the gzip file is damaged (its CRC-32 or length does not match)');
    var inner = name.replace(/\.t?gz$/i, function (s) { return s.length === 4 ? '.tar' : ''; });
    return [{name: inner === name ? name + '.out' : inner, bytes: data}];
  }

  /* A plain tar keeps no check of its data; the program's note says so. */
  var TAR_NOTE = ': a tar archive outside a compressor keeps no checksum of its data: ' +
    'a changed byte in it cannot be seen';

  function untar(b, what) {
    var out = [];
    for (var at = 0; at + 512 <= b.length;) {
      var header = b.subarray(at, at + 512);
      if (header.every(function (x) { return x === 0; })) break;
      var sum = 0;
      for (var i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? 32 : header[i];
      var stored = parseInt(fflate.strFromU8(header.subarray(148, 156), true).replace(/[\0 ]/g, ''), 8);
      if (stored !== sum) throw new Refusal(what + ': a header of the tar archive is damaged (its checksum does not match)');
      var field = function (from, to) {
        return fflate.strFromU8(header.subarray(from, to), true).replace(/\0[\s\S]*$/, '');
      };
      var size = parseInt(field(124, 136).trim() || '0', 8), type = field(156, 157) || '0';
      var name = field(345, 500) ? field(345, 500) + '/' + field(0, 100) : field(0, 100);
      var start = at + 512;
      if (start + size > b.length) throw new Refusal(what + ': the tar archive is cut short');
      if (type === '0' || type === '7') out.push({name: name, bytes: b.subarray(start, start + size)});
      at = start + Math.ceil(size / 512) * 512;
    }
    return out;
  }

  /* Names in the order a person numbers them: disk2 before disk10. */
  function naturalBefore(a, b) {
    var x = a.toLowerCase().match(/\d+|\D+/g) || [], y = b.toLowerCase().match(/\d+|\D+/g) || [];
    for (var i = 0; i < x.length && i < y.length; ++i) {
      if (x[i] === y[i]) continue;
      var nx = /^\d/.test(x[i]), ny = /^\d/.test(y[i]);
      if (nx && ny) return Number(x[i]) - Number(y[i]);
      return x[i] < y[i] ? -1 : 1;
    }
    return x.length - y.length;
  }

  function baseName(name) {
    return name.replace(/\/+$/, '').replace(/^.*\//, '');
  }

  /*
   * The disks the files given make, in order: each a list of files.  One of
   * a single file is an image (or a kind the program names); a container's
   * files that are no images are one disk of files together, as its pieces
   * were on the disk it was made from, and so are the loose files given.
   *   files: [{name, bytes}] -> disks: [{name, files: [{name, bytes}], image}],
   *   with disks.notes: the lines the program adds on standard error
   * Throws a Refusal for a container whose checks fail.
   */
  function disksOf(files) {
    var disks = [], loose = [];
    disks.notes = [];
    function add(list, from, depth, compressed) {
      list.slice().sort(function (a, b) { return naturalBefore(a.name, b.name); }).forEach(function (f) {
        var kind = containerOf(f.bytes), what = from ? from + ': ' + f.name : f.name;
        if (kind && depth < 3) {
          var inner = kind === 'zip' ? unzip(f.bytes, what) : kind === 'gzip' ? gunzip(f.bytes, baseName(f.name), what) : untar(f.bytes, what);
          if (kind === 'tar' && !compressed) disks.notes.push(what + TAR_NOTE);
          var before = loose;
          loose = [];
          add(inner, what, depth + 1, kind === 'gzip');
          if (loose.length) disks.push({name: baseName(f.name), files: loose, image: false});
          loose = before;
        } else if (looksLikeImage(f.bytes)) {
          disks.push({name: baseName(f.name), files: [{name: baseName(f.name), bytes: f.bytes}], image: true});
        } else {
          loose.push({name: baseName(f.name), bytes: f.bytes});
        }
      });
    }
    add(files, '', 0, false);
    if (loose.length) disks.push({name: loose.length === 1 ? loose[0].name : 'the files given', files: loose, image: false});
    return disks;
  }

  return {crc32: crc32, containerOf: containerOf, disksOf: disksOf, unzip: unzip, gunzip: gunzip, untar: untar, Refusal: Refusal};
});
