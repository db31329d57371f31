// Writes LHA archives with the jLHA library, so that tests can read every method and header
// level it produces. Usage: LhaPack BASEDIR OUT.lzh:METHOD:LEVEL... -- FILE...
// (FILE paths are relative to BASEDIR, "/"-separated.)
import java.io.File;
import java.io.FileOutputStream;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Date;
import java.util.List;
import jp.gr.java_conf.dangan.util.lha.LhaHeader;
import jp.gr.java_conf.dangan.util.lha.LhaOutputStream;

public class LhaPack {
    public static void main(String[] args) throws Exception {
        File base = new File(args[0]);
        List<String> outputs = new ArrayList<>();
        List<String> files = new ArrayList<>();
        boolean inFiles = false;
        for (int i = 1; i < args.length; i++) {
            if (args[i].equals("--")) {
                inFiles = true;
            } else if (inFiles) {
                files.add(args[i]);
            } else {
                outputs.add(args[i]);
            }
        }
        Date stamp = new Date(1600000000000L);
        for (String spec : outputs) {
            String[] parts = spec.split(":");
            try (LhaOutputStream out = new LhaOutputStream(new FileOutputStream(parts[0]))) {
                for (String name : files) {
                    byte[] data = Files.readAllBytes(new File(base, name).toPath());
                    LhaHeader header = new LhaHeader(name.replace('/', File.separatorChar), stamp);
                    header.setCompressMethod(parts[1]);
                    header.setHeaderLevel(Integer.parseInt(parts[2]));
                    out.putNextEntry(header);
                    out.write(data);
                    out.closeEntry();
                }
            }
        }
    }
}
