/* The FreeType modules of the WebAssembly build: what opening and drawing a TrueType face takes
   (the TrueType driver and its tables, hinting by the face's own instructions or the auto-hinter,
   the anti-aliasing rasteriser). */
FT_USE_MODULE( FT_Module_Class, autofit_module_class )
FT_USE_MODULE( FT_Driver_ClassRec, tt_driver_class )
FT_USE_MODULE( FT_Module_Class, psnames_module_class )
FT_USE_MODULE( FT_Module_Class, sfnt_module_class )
FT_USE_MODULE( FT_Renderer_Class, ft_smooth_renderer_class )
